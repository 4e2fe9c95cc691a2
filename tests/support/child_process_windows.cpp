/*
 * Starts a program with CreateProcessW and looks after its process handle until the program has
 * ended. The constructor merges the environment, quotes the arguments into one command line and
 * opens inheritable files for the standard streams; it leaves either a process handle or an error
 * text. The files opened here are closed in this process when the constructor returns, while a
 * handle passed by the test stays the test's to close. wait() stores the status and gives up the
 * process handle, so the destructor has work to do only if wait() was not called.
 */
#include "support/child_process.h"

#include <cwctype>

#include <windows.h>

#include "platform/paths.h"

namespace nuvra::testing {
namespace {

// Closes a handle when it goes out of scope.
struct HandleCloser {
    // Null stands for a stream that was not asked for and INVALID_HANDLE_VALUE for a failed
    // CreateFileW; neither may be closed.
    HANDLE handle = nullptr;
    ~HandleCloser() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

// `argument` as CommandLineToArgvW (and the C runtime) will read it back.
std::wstring quoted(const std::wstring& argument) {
    // Backslashes alone need no quoting. An empty argument does, or it would vanish from the
    // command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring text = L"\"";
    // Backslashes are held back until the next character shows whether they must be doubled: one
    // backslash before a quote becomes three, but before a letter stays one.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: doubled there, and one more escapes the quote.
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        text += c;
        backslashes = 0;
    }
    text.append(2 * backslashes, L'\\');
    return text + L'"';
}

std::wstring upper(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// This process's environment with `changes` applied, as the block CreateProcessW takes (sorted
// by name without regard to case, as the system keeps it).
std::wstring environmentBlock(const std::map<std::string, std::string>& changes) {
    // The map supplies the order of the block, and the upper-case key lets a change to "Path"
    // replace an inherited "PATH" instead of adding a second entry.
    std::map<std::wstring, std::wstring> variables; // upper-case name -> "Name=value"
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        // The block is a run of null-terminated strings closed by an empty one, so each step is
        // the string's length plus its terminator.
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring text = entry;
            // Entries such as "=C:=C:\dir" start with the separator: their name includes it.
            const std::size_t equals = text.find(L'=', 1);
            if (equals == std::wstring::npos) continue;
            variables[upper(text.substr(0, equals))] = text;
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : changes) {
        const std::wstring wideName = platform::wideText(name);
        variables[upper(wideName)] = wideName + L"=" + platform::wideText(value);
    }
    std::wstring result;
    for (const auto& [name, entry] : variables) {
        result += entry;
        result += L'\0';
    }
    result += L'\0';
    return result;
}

// The TRUE in the attributes is what lets the child inherit the handle. The sharing flags let a
// test read or delete the file while the child has it open.
HANDLE inheritableFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(path.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring commandLine(const std::vector<std::string>& args) {
    std::wstring line;
    for (const auto& arg : args) {
        // quoted() returns at least a pair of quotes, so an empty line can only mean the first
        // argument.
        if (!line.empty()) line += L' ';
        line += quoted(platform::wideText(arg));
    }
    return line;
}

} // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const ChildOptions& options) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::wstring line = commandLine(all);
    std::wstring environment = environmentBlock(options.environment);

    // A child that reads its input gets end of file at once instead of waiting for a console.
    HandleCloser input{inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING)};
    HandleCloser output, errors;
    if (!options.stdoutFile.empty() && options.stdoutHandle == nullptr)
        output.handle = inheritableFile(options.stdoutFile, GENERIC_WRITE, CREATE_ALWAYS);
    if (!options.stderrFile.empty())
        errors.handle = inheritableFile(options.stderrFile, GENERIC_WRITE, CREATE_ALWAYS);
    if (input.handle == INVALID_HANDLE_VALUE || output.handle == INVALID_HANDLE_VALUE ||
        errors.handle == INVALID_HANDLE_VALUE) {
        m_error = "CreateFile: error " + std::to_string(::GetLastError());
        return;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.handle;
    startup.hStdOutput =
        options.stdoutHandle != nullptr ? static_cast<HANDLE>(options.stdoutHandle) : output.handle;
    startup.hStdError = errors.handle;
    PROCESS_INFORMATION info{};
    const std::wstring folder = options.folder.native();
    // CreateProcessW may write to the command line, so it gets the string's own buffer. Handle
    // inheritance must be on for the standard handles to work, and the flag marks the environment
    // block as wide characters.
    if (!::CreateProcessW(platform::toPath(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT, environment.data(),
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        m_error = "CreateProcess: error " + std::to_string(::GetLastError());
        return;
    }
    ::CloseHandle(info.hThread);
    m_process = info.hProcess;
}

Child::~Child() {
    if (m_process == nullptr) return;
    terminate();
    ::WaitForSingleObject(m_process, INFINITE);
    ::CloseHandle(m_process);
}

// Returns the stored status when no process is held: -1 if the start failed, or the earlier result
// on a second call.
int Child::wait(std::chrono::milliseconds timeout) {
    if (m_process == nullptr) return m_status;
    if (::WaitForSingleObject(m_process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        // TerminateProcess only requests the end, so a second wait follows before the handle is
        // closed.
        terminate();
        ::WaitForSingleObject(m_process, INFINITE);
        m_status = kTimedOut;
    } else {
        DWORD code = 0;
        m_status = ::GetExitCodeProcess(m_process, &code) ? static_cast<int>(code) : -1;
    }
    ::CloseHandle(m_process);
    m_process = nullptr;
    return m_status;
}

bool Child::running() const {
    // A wait of zero milliseconds polls the state without blocking.
    return m_process != nullptr && ::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
}

void Child::terminate() {
    if (m_process != nullptr && running()) ::TerminateProcess(m_process, 1);
}

} // namespace nuvra::testing
