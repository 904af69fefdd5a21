#include "tests/support/scratch_dir.h"

#include <stdlib.h>

#include <vector>

ScratchDir::ScratchDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quennwick-test-XXXXXX")
          .string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) != nullptr) {
    path = name.data();
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path.empty()) {
    std::filesystem::remove_all(path, ignored);
  }
}

std::filesystem::path ScratchDir::Install(const std::string& program,
                                          const std::string& relative) const {
  const std::filesystem::path target = path / relative;
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(program, target);
  return target;
}
