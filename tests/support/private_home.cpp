// Linked into every test executable (not into the support library): before main() runs,
// HOME and the XDG folders point into a fresh temporary folder, so that no test reads or
// writes the settings, data or caches of whoever runs it. Tests that need a home of their
// own still set one; this is only the floor. The folder goes when the process ends.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateHome {
public:
    PrivateHome()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavoro-test-home-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort(); // no test may fall back to the real home
        path_ = pattern;
        setenv("HOME", path_.c_str(), 1);
        for (const auto &[variable, folder] :
             {std::pair{"XDG_CONFIG_HOME", "/.config"}, std::pair{"XDG_DATA_HOME", "/.local/share"},
              std::pair{"XDG_CACHE_HOME", "/.cache"}, std::pair{"XDG_STATE_HOME", "/.local/state"}})
            setenv(variable, (path_ + folder).c_str(), 1);
    }
    ~PrivateHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::string path_;
};

const PrivateHome privateHome;

} // namespace
