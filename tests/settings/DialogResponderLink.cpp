// The message-dialog responder of the widget tests, compiled into the settings tests as well.
#include "media/widgets/DialogResponder.cpp"
