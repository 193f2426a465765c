#pragma once
// The environment variables the programs read and set, behind functions so that tests
// give a map of their own instead of the process's environment.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pyx {

struct Environment {
  // The variable's value when it is set (possibly empty), nullopt when it is not.
  std::function<std::optional<std::string>(const std::string& name)> get;
  // Sets the variable for this process and every program it starts; nullopt removes it.
  std::function<void(const std::string& name, const std::optional<std::string>& value)> set;

  // The process's own environment (getenv, setenv, unsetenv).
  static Environment Process();
  // A private environment held in memory, starting with these variables.
  static Environment InMemory(std::map<std::string, std::string> variables = {});
  // An in-memory environment that shares its map with the caller, who can look into it.
  static Environment Over(std::shared_ptr<std::map<std::string, std::string>> variables);
};

}  // namespace pyx
