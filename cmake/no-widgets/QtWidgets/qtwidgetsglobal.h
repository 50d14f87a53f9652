// Placed ahead of Qt's own headers for the logic libraries: every QtWidgets
// header includes this one first, so a logic file that reaches for a widget
// stops the build here.
#error "logic libraries take no widgets: move this code to the subsystem's _ui library"
