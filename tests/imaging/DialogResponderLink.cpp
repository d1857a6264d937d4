// The message-dialog responder of the widget tests, compiled into the imaging tests as well.
#include "ui/DialogResponder.cpp"
