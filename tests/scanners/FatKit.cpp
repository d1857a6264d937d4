// The FAT image kit (mkfs.fat and mtools images served from memory) serves the scan-worker tests
// here as well.
#include "scanners/fat/FatTestKit.cpp"
