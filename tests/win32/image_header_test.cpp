// Quennwick.exe's file header, read back with imagehlp as Windows' own
// tools read it: the loader copies the image to the swap file before it
// runs from a USB stick or a network share, and the header's checksum is
// the file's, after the build set those flags (tools/pe-run-from-swap.sh).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <imagehlp.h>

#include "tests/win32/build_path.h"

namespace {

// The executable mapped read-only, as its bytes on disk.
class MappedImage {
 public:
  explicit MappedImage(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (file_ == INVALID_HANDLE_VALUE) {
      return;
    }
    size_ = GetFileSize(file_, nullptr);
    mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_ != nullptr) {
      view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
    }
  }
  ~MappedImage() {
    if (view_ != nullptr) {
      UnmapViewOfFile(view_);
    }
    if (mapping_ != nullptr) {
      CloseHandle(mapping_);
    }
    if (file_ != INVALID_HANDLE_VALUE) {
      CloseHandle(file_);
    }
  }
  MappedImage(const MappedImage&) = delete;
  MappedImage& operator=(const MappedImage&) = delete;

  void* View() const { return view_; }
  DWORD Size() const { return size_; }

 private:
  HANDLE file_;
  HANDLE mapping_ = nullptr;
  void* view_ = nullptr;
  DWORD size_ = 0;
};

class ImageHeaderTest : public testing::Test {
 protected:
  MappedImage image{WindowsPathOfBuild(QUENNWICK_EXE)};
};

TEST_F(ImageHeaderTest, RunsFromTheSwapFileOffRemovableAndNetworkMedia) {
  ASSERT_NE(image.View(), nullptr) << "Quennwick.exe does not map";
  const IMAGE_NT_HEADERS* headers = ImageNtHeader(image.View());
  ASSERT_NE(headers, nullptr) << "no PE header";
  const WORD characteristics = headers->FileHeader.Characteristics;
  EXPECT_NE(characteristics & IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP, 0)
      << std::hex << characteristics;
  EXPECT_NE(characteristics & IMAGE_FILE_NET_RUN_FROM_SWAP, 0)
      << std::hex << characteristics;
  EXPECT_NE(characteristics & IMAGE_FILE_EXECUTABLE_IMAGE, 0)
      << std::hex << characteristics;
}

TEST_F(ImageHeaderTest, ChecksumIsTheFilesOwn) {
  ASSERT_NE(image.View(), nullptr) << "Quennwick.exe does not map";
  DWORD in_header = 0;
  DWORD computed = 0;
  ASSERT_NE(
      CheckSumMappedFile(image.View(), image.Size(), &in_header, &computed),
      nullptr);
  EXPECT_EQ(in_header, computed) << std::hex << in_header << " " << computed;
}

}  // namespace
