// The message-dialog responder of the widget tests, compiled into the shell's tests as well.
#include "ui/DialogResponder.cpp"
