// velmora-cube COMMAND --help: every command tells its own usage on stdout and succeeds.

#include "cli/commandhelp.h"
#include "cli/functionnames.h"
#include "support/clirun.h"

#include <gtest/gtest.h>

using namespace kv::test;

TEST(CommandHelp, EveryCommandHasItsOwn) {
    for (const char* command : {"build", "info", "pivot", "describe", "demo-data"}) {
        for (const char* flag : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(command) + " " + flag);
            // Whatever else stands on the line.
            const TRun run = RunCli({command, "whatever.cub", flag});
            EXPECT_EQ(run.Code, 0);
            EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
            EXPECT_TRUE(run.Out.startsWith(QStringLiteral("usage: velmora-cube %1").arg(command)))
                << run.Out.toStdString();
            // The tool's usage lists this command's synopsis too.
            EXPECT_TRUE(
                kv::cli::ToolUsage().contains(QStringLiteral("velmora-cube %1").arg(command)));
        }
    }
    // The pivot's help names every short name of a function and a sub-function.
    const TRun pivot = RunCli({"pivot", "--help"});
    for (const QString& name : kv::cli::FunctionShortNames() + kv::cli::SubFunctionShortNames())
        EXPECT_TRUE(pivot.Out.contains("  " + name + " ")) << name.toStdString();
    for (const char* option : {"--only", "--sort", "--top", "--header", "--lang"})
        EXPECT_TRUE(pivot.Out.contains(option)) << option;
}
