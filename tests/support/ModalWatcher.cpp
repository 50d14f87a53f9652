#include "ModalWatcher.h"
