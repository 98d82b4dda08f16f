// A text "file" whose read fails in the middle of a line: the slave side of
// a pseudo-terminal in raw mode.  The text is queued before the program
// opens it; once the program has taken it and waits for more, the master
// side is closed, and the waiting read fails with EIO.  So the program sees
// the start of a line, then a read error, not the end of the file.
#ifndef GSF_FAILING_TEXT_H
#define GSF_FAILING_TEXT_H

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace kolv_test {

class FailingText {
public:
    explicit FailingText(const std::string& text) {
        mMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (mMaster < 0 || grantpt(mMaster) != 0 || unlockpt(mMaster) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        // Neither side may stay open in the program: the master, held there,
        // would never be closed.
        fcntl(mMaster, F_SETFD, FD_CLOEXEC);
        mPath = ptsname(mMaster);
        mSlave = open(mPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw;
        if (mSlave < 0 || tcgetattr(mSlave, &raw) != 0) {
            ADD_FAILURE() << "cannot open " << mPath;
            return;
        }
        cfmakeraw(&raw);
        tcsetattr(mSlave, TCSANOW, &raw);
        if (write(mMaster, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "cannot queue the text";
        mCloser = std::thread([this] {
            // Until the program has taken the text (at most 30 s), then time
            // for it to wait for the rest.
            for (int k = 0; k < 3000; ++k) {
                int queued = 0;
                if (ioctl(mSlave, FIONREAD, &queued) != 0 || queued == 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            close(mMaster);
        });
    }
    ~FailingText() {
        if (mCloser.joinable()) mCloser.join();
        if (mSlave >= 0) close(mSlave);
    }
    FailingText(const FailingText&) = delete;
    FailingText& operator=(const FailingText&) = delete;

    const std::string& path() const { return mPath; }

private:
    int mMaster = -1, mSlave = -1;
    std::string mPath;
    std::thread mCloser;
};

}  // namespace kolv_test

#endif
