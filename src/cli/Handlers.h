#pragma once

#include "cli/CtlBench.h"
#include "cli/CtlOptions.h"
#include "cli/CtlOutput.h"

// What a subcommand works with.
struct CtlContext
{
    const CtlOptions &options;
    CtlOutput &out;
    CtlBench &bench;
};

using Handler = int (*)(CtlContext &);

// Finds the handler of a subcommand; null for one this build does not have.
Handler handlerFor(const QString &command);

// Runs the command line; returns the exit status.
int runCtl(const QStringList &arguments);

namespace handlers {
int ports(CtlContext &c);
int scan(CtlContext &c);
int receiver(CtlContext &c);
int capture(CtlContext &c);
int read(CtlContext &c);
int list(CtlContext &c);
int write(CtlContext &c);
int deleteCommand(CtlContext &c);
int exportCommands(CtlContext &c);
int importCommands(CtlContext &c);
int free(CtlContext &c);
int transmit(CtlContext &c);
int testFrame(CtlContext &c);
int info(CtlContext &c);
int setAddress(CtlContext &c);
int setMode(CtlContext &c);
int setBaud(CtlContext &c);
int reset(CtlContext &c);
int factoryConfig(CtlContext &c);
int counter(CtlContext &c);
int upgrade(CtlContext &c);
int ir(CtlContext &c);
int verify(CtlContext &c);
int station(CtlContext &c);
} // namespace handlers

// Writes the capture as a single-command file, as SAVE COMMAND does.
int saveCapture(CtlContext &c, const DecodedCapture &capture, const QString &fileName);
