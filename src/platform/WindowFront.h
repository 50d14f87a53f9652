#pragma once

class QWidget;

// Shows a window of the program and brings it in front of the others, also
// when the operator had minimised it: a minimised window is still open, and
// choosing it again from the main window means "show it to me". A maximised
// window comes back maximised.
void showInFront(QWidget *window);
