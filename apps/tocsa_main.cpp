#include <cstdio>

int main() {
  std::puts("tocsa.com: not built yet");
  return 1;
}
