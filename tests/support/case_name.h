// Rows of a parameterised test are named after their `name` field, both in
// test names (CaseName) and where GoogleTest prints a failing row's
// parameter (the stream operator below).
#ifndef QUENNWICK_TESTS_SUPPORT_CASE_NAME_H
#define QUENNWICK_TESTS_SUPPORT_CASE_NAME_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

struct CaseName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

// Test files keep their rows in their own unnamed namespace, which is this
// one, so GoogleTest's printer finds the operator by argument-dependent
// lookup; outside the test files nothing includes this header.
namespace {  // NOLINT(google-build-namespaces,cert-dcl59-cpp)

template <class Row>
auto operator<<(std::ostream& out, const Row& row)
    -> decltype(out << row.name) {
  return out << row.name;
}

}  // namespace

#endif  // QUENNWICK_TESTS_SUPPORT_CASE_NAME_H
