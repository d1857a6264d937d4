// Links every compiled file of the fuzz libraries for the coverage replay: it runs nothing, it only
// carries the coverage map of the files no entry links. See fuzz/CMakeLists.txt.

int main()
{
    return 0;
}
