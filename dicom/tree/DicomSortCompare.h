// Three-way comparisons of the sort keys of the study-tree lists.
#pragma once
#include <cmath>
#include <string>

// -1, 0 or 1.
inline int CompareSortNumber(long long a, long long b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Byte by byte as unsigned bytes; a text that begins a longer one is smaller.
inline int CompareSortText(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Numbers by value; a value that is not a number is greater than every
// number and equal to another such value, so the order stays a strict weak
// ordering (ascending puts them last, descending first).
inline int CompareSortReal(double a, double b) {
  const bool na = std::isnan(a);
  const bool nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The shared rule: a stands before b when the keys differ and
// (a greater) XOR ascending.
inline bool SortBefore(int comparison, bool ascending) {
  if (comparison == 0) return false;
  return (comparison > 0) != ascending;
}
