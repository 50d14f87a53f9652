#pragma once

#include <QByteArray>

// Three buttons of a raw remote, as a recipe's load step takes them: they
// become commands 1 to 3 at 36 kHz.
inline const QByteArray rawRemoteOfThreeButtons
    = "begin remote\n  name  tv\n  flags RAW_CODES\n  eps 30\n  aeps 100\n"
      "  frequency 36000\n  gap 100000\n  begin raw_codes\n"
      "    name KEY_POWER\n      900 450 560 560 560 1690 560\n"
      "    name KEY_MUTE\n      900 450 560 1690 560 560 560\n"
      "    name KEY_UP\n      900 450 560 1690 560 1690 560 560 560\n"
      "  end raw_codes\nend remote\n";
