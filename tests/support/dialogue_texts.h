#pragma once

#include <string>

// The program's own texts, as the tests expect them byte for byte.

inline const std::string voltagePrompt = "Beam accelerating voltage in V: ";
inline const std::string xPrompt = "x-coordinate of the electron beam in cm: ";
inline const std::string yPrompt = "y-coordinate of the electron beam in cm: ";
inline const std::string prompts = voltagePrompt + xPrompt + yPrompt;
inline const std::string voltageError = "Invalid entry.  Voltage must be between 1 and 10000: ";
inline const std::string xError = "Invalid entry.  x-coordinate must be between -20 and 20: ";
inline const std::string yError = "Invalid entry.  y-coordinate must be between -20 and 20: ";
inline const std::string separator = "------------------------------------------------\n";
