// Rows of a parameterised test are named after their `name` field, both in
// test names (CaseName) and where GoogleTest prints a failing row's
// parameter (the stream operator below).
#ifndef QUENNWICK_TESTS_SUPPORT_CASE_NAME_H
#define QUENNWICK_TESTS_SUPPORT_CASE_NAME_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Where only argument-dependent lookup can find an operator<<: the one
// declared here hides every other from ordinary lookup, as GoogleTest's
// printer does.
namespace case_name_lookup {

struct Nothing {};
void operator<<(Nothing, Nothing);

template <class Row>
concept PrintedByName = requires(std::ostream& out, const Row& row) {
  out << row;
};

}  // namespace case_name_lookup

struct CaseName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& row) const {
    static_assert(case_name_lookup::PrintedByName<Row>,
                  "keep a table's rows in its test file's unnamed namespace, "
                  "where GoogleTest finds the operator<< below");
    return row.param.name;
  }
};

// Test files keep their rows in their own unnamed namespace, which is this
// one, so GoogleTest's printer finds the operator by argument-dependent
// lookup; outside the test files nothing includes this header. CaseName
// checks it for every table.
namespace {  // NOLINT(google-build-namespaces,cert-dcl59-cpp)

template <class Row>
auto operator<<(std::ostream& out, const Row& row)
    -> decltype(out << row.name) {
  return out << row.name;
}

}  // namespace

#endif  // QUENNWICK_TESTS_SUPPORT_CASE_NAME_H
