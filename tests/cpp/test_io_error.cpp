/*
 * Checks IoError texts and kinds, including those built from errno values, then the file helpers:
 * write_new_file refuses an existing path, BufferedFile reads a file back in uneven steps and
 * reports its end, and a missing path gives NotFound. The TempFile fixture gives each test its own
 * path in the test temp directory, named after the test.
 */
#include "core/buffered_file.hpp"
#include "core/file.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(IoError, KindWithoutTextShowsItsDescription) {
    EXPECT_EQ(qz::IoError(qz::ErrorKind::InvalidData).text(), "invalid data");
    EXPECT_EQ(qz::IoError(qz::ErrorKind::AlreadyExists).text(), "entity already exists");
    EXPECT_EQ(qz::IoError(qz::ErrorKind::InvalidFilename).text(), "invalid filename");
    EXPECT_EQ(qz::IoError::eof().text(), "failed to fill whole buffer");
}

TEST(IoError, OperatingSystemErrorsCarryTheirCode) {
    const qz::IoError e = qz::IoError::from_os(ENOENT);
    EXPECT_EQ(e.kind(), qz::ErrorKind::NotFound);
    EXPECT_EQ(e.text(), "No such file or directory (os error 2)");
    EXPECT_EQ(qz::IoError::from_os(EACCES).kind(), qz::ErrorKind::PermissionDenied);
    EXPECT_EQ(qz::IoError::from_os(EEXIST).kind(), qz::ErrorKind::AlreadyExists);
}

class TempFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "qz_core_test_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Removing first clears a file left by an earlier failed run, which would make
        // write_new_file report AlreadyExists.
        std::remove(path_.c_str());
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

TEST_F(TempFile, NewFileIsCreatedOnceAndNeverOverwritten) {
    const std::uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(qz::write_new_file(path_, data, 3).ok());
    const std::uint8_t other[] = {9};
    auto second = qz::write_new_file(path_, other, 1);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind(), qz::ErrorKind::AlreadyExists);
    auto back = qz::read_whole_file(path_);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(TempFile, BufferedReadsAcrossBufferBoundaries) {
    // Three full buffers and 17 bytes, so the last refill is partial.
    std::vector<std::uint8_t> data(3 * qz::BufferedFile::buffer_size + 17);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(qz::write_new_file(path_, data.data(), data.size()).ok());
    auto file = qz::BufferedFile::open(path_);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->remaining(), data.size());
    std::vector<std::uint8_t> back(data.size());
    std::size_t at = 0;
    // Steps run 1, 4, 13, 40, 121 and on up to 10007, so reads start and end at many offsets
    // around the buffer boundaries.
    for (std::size_t step = 1; at < data.size(); step = step * 3 % 10007 + 1) {
        // The last read is cut to what is left, so the loop ends exactly at the end of the data.
        const std::size_t n = std::min(step, data.size() - at);
        ASSERT_TRUE(file->read_exact(back.data() + at, n).ok());
        at += n;
    }
    EXPECT_EQ(back, data);
    EXPECT_EQ(file->remaining(), 0u);
    std::uint8_t extra;
    // A read past the end fails with the same text as IoError::eof.
    auto end = file->read_exact(&extra, 1);
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().text(), "failed to fill whole buffer");
}

TEST(Files, MissingFileIsNotFound) {
    auto r = qz::read_whole_file("/nonexistent/qz/file");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), qz::ErrorKind::NotFound);
    EXPECT_FALSE(qz::BufferedFile::open("/nonexistent/qz/file").ok());
}

} // namespace
