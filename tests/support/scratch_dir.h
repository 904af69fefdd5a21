// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
#ifndef QUENNWICK_TESTS_SUPPORT_SCRATCH_DIR_H
#define QUENNWICK_TESTS_SUPPORT_SCRATCH_DIR_H

#include <filesystem>
#include <string>

class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::filesystem::path& Path() const { return path; }

  // Copies `program` to `relative` inside the directory, creating the
  // directories on the way, and returns the copy's full path.
  std::filesystem::path Install(const std::string& program,
                                const std::string& relative) const;

 private:
  std::filesystem::path path;
};

#endif  // QUENNWICK_TESTS_SUPPORT_SCRATCH_DIR_H
