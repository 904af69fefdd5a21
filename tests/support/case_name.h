// Names each row of a parameterised test after its `name` field.
#ifndef QUENNWICK_TESTS_SUPPORT_CASE_NAME_H
#define QUENNWICK_TESTS_SUPPORT_CASE_NAME_H

#include <gtest/gtest.h>

#include <string>

struct CaseName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

#endif  // QUENNWICK_TESTS_SUPPORT_CASE_NAME_H
