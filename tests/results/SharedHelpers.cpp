// The FAT image kit of the scanner tests and the dialog responder of the widget tests, built into
// the results tests as well.
#include "ui/DialogResponder.cpp"
#include "scanners/fat/FatTestKit.cpp"
