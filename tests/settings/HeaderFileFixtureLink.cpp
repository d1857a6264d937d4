// The hand-made "HeaderFile.cfg" of the widget tests, compiled into the settings tests as well.
#include "ui/HeaderFileFixture.cpp"
