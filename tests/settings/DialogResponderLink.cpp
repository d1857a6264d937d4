// The message-dialog responder of the widget tests, compiled into the settings tests as well.
#include "ui/DialogResponder.cpp"
