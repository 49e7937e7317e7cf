#include "dialogue.h"

int main() {
  // Arguments and environment are deliberately ignored: the program is driven
  // by standard input alone.
  return runQuestionLoop() == DialogueEnd::inputEnded ? 0 : 1;
}
