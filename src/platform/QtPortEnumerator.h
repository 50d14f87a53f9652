#pragma once

#include "platform/PortEnumerator.h"

// The system's serial ports as QSerialPortInfo lists them.
class QtPortEnumerator : public PortEnumerator
{
public:
    QList<ListedPort> ports() override;
};
