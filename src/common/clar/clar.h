// The service paths the plugin takes from its command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace common::clar {

// The paths the agent hands over on the command line.
class ServiceInit {
 public:
  virtual ~ServiceInit() = default;
  // The configuration file path.
  virtual std::string GetConfigPath() const = 0;
  // The folder of the executable.
  virtual std::string GetExecutablePath() const = 0;
  // The log file path.
  virtual std::string GetLogFilePath() const = 0;
  // Fills the paths from an argument list: the names are used where the argument at
  // the index is missing or empty.
  virtual void SetupOsArgs(const std::string& configName, const std::string& logName,
                           const std::vector<std::string>& args, int configIndex, int logIndex) = 0;
};

// The one implementation of ServiceInit: the paths as fields, filled by SetupOsArgs.
class serviceInit : public ServiceInit {
 public:
  std::string GetConfigPath() const override { return configFilePath; }
  std::string GetExecutablePath() const override { return executablePath; }
  std::string GetLogFilePath() const override { return logFilePath; }
  void SetupOsArgs(const std::string& configName, const std::string& logName, const std::vector<std::string>& args,
                   int configIndex, int logIndex) override;

  std::string configFilePath;
  int configIndex = 0;
  std::string logFilePath;
  int logIndex = 0;
  std::string executablePath;

 private:
  void setupExecutablePath(const std::vector<std::string>& args);
};

// The process's one ServiceInit; empty until first use.
std::unique_ptr<ServiceInit>& serviceInitHolder();

// The process argument list, argument 0 (the executable) included.
const std::vector<std::string>& OsArgs();
void SetOsArgs(std::vector<std::string> args);

}  // namespace common::clar
