/*
 * Builds pairs of get and set functions over either the process's environment or a map in memory.
 * Callers use both kinds alike.
 */
#include "platform/posix/environment.h"

#include <cstdlib>
#include <utility>

namespace pyx {

Environment Environment::Process() {
  return Environment{
      [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        // Copied at once, because a later setenv or unsetenv may invalidate getenv's pointer.
        return std::string(value);
      },
      [](const std::string& name, const std::optional<std::string>& value) {
        if (value) {
          setenv(name.c_str(), value->c_str(), 1);
        } else {
          unsetenv(name.c_str());
        }
      }};
}

Environment Environment::InMemory(std::map<std::string, std::string> variables) {
  return Over(std::make_shared<std::map<std::string, std::string>>(std::move(variables)));
}

Environment Environment::Over(std::shared_ptr<std::map<std::string, std::string>> variables) {
  // Both functions share ownership of the map, so it outlives the caller's pointer, and copies of
  // this Environment see each other's changes.
  return Environment{
      [variables](const std::string& name) -> std::optional<std::string> {
        // A find, since indexing would insert an empty value and make an unset variable look set.
        auto found = variables->find(name);
        if (found == variables->end()) return std::nullopt;
        return found->second;
      },
      // The last capture takes the pointer over; a braced list is evaluated in order.
      [variables = std::move(variables)](const std::string& name,
                                         const std::optional<std::string>& value) {
        if (value) {
          (*variables)[name] = *value;
        } else {
          variables->erase(name);
        }
      }};
}

}  // namespace pyx
