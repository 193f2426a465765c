#include <cstdio>

int main() {
  std::puts("pyx: the terminal backend is not built yet");
  return 1;
}
