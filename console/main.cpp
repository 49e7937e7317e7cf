#include <iostream>

#include "dialogue.h"

int main() {
  // The program uses only the C++ streams, so they need not keep in step with
  // C's stdio: that makes reading long entries several times faster. Standard
  // input stays tied to standard output, and the dialogue flushes before every
  // read anyway.
  std::ios::sync_with_stdio(false);
  // Arguments and environment are deliberately ignored: the program is driven
  // by standard input alone.
  return runQuestionLoop() == DialogueEnd::inputEnded ? 0 : 1;
}
