// Splits the received byte stream into lines, noting when each line began and ended.
#include "line_assembler.h"

namespace sim {

void LineAssembler::feed(std::string_view bytes, std::int64_t now_ns)
{
    for (char c : bytes) {
        if (line_.empty())
            first_ns_ = now_ns;
        line_ += c;
        if (c == '\n' || line_.size() == max_line)
            emit(now_ns);
    }
}

void LineAssembler::finish(std::int64_t now_ns)
{
    if (!line_.empty())
        emit(now_ns);
}

void LineAssembler::emit(std::int64_t now_ns)
{
    handler_({line_, first_ns_, now_ns});
    line_.clear();
}

}  // namespace sim
