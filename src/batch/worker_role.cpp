#include "batch/worker_role.h"

namespace nuvra::batch {

std::string quoteArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each one is doubled, and
        // one more escapes the quote itself.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    // The closing quote follows: the backslashes before it are doubled so that it stays one.
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::string workerCommandLine(const std::string& program, const Task& task,
                              const ConversionChoices& choices) {
    // The program is read up to the next quote, without escapes; a Windows path has no quote.
    return "\"" + program + "\" " + std::string(kWorkerRoleArgument) + " " +
           quoteArgument(choices.level) + " " + quoteArgument(optionsWord(choices)) + " " +
           quoteArgument(task.input) + " " + quoteArgument(task.output);
}

std::optional<WorkerRequest> parseWorkerArguments(const std::vector<std::string>& args) {
    if (args.size() != 6 || args[1] != kWorkerRoleArgument) return std::nullopt;
    WorkerRequest request;
    request.choices.level = args[2];
    if (request.choices.level != "b" && request.choices.level != "u" &&
        request.choices.level != "a")
        return std::nullopt;
    // The options word back to its choices: the one combination that writes it.
    bool known = false;
    for (int bits = 0; bits < 8 && !known; ++bits) {
        ConversionChoices& c = request.choices;
        c.ua = bits & 1;
        c.subsetFonts = bits & 2;
        c.receipt = bits & 4;
        known = optionsWord(c) == args[3];
    }
    if (!known || args[4].empty() || args[5].empty()) return std::nullopt;
    request.task.input = args[4];
    request.task.output = args[5];
    return request;
}

} // namespace nuvra::batch
