// The FAT image kit of the scanner tests, built into the resume tests as well.
#include "scanners/fat/FatTestKit.cpp"
