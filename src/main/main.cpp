// The process entry of the plugin.
#include "common/app/app.h"
#include "common/clar/clar.h"
#include "main/plugin.h"
#include "platform/dll_search.h"
#include "platform/error_mode.h"
#include "platform/process_args.h"
#include "platform/stdio.h"

int main(int argc, char** argv) {
  platform::FailCriticalErrors();
  platform::RestrictDllSearch();
  platform::SetBinaryStdio();
  platform::IgnoreBrokenPipes();
  common::clar::SetOsArgs(platform::ProcessArgs(argc, argv));
  return plugin::Main();
}
