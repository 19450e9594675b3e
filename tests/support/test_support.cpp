#include "test_support.hpp"

#include "include_writer.hpp"

#include <cstdio>
#include <stdexcept>

namespace varnel_test {

std::string include_text(std::int32_t db0, std::int32_t dbmax) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) throw std::runtime_error("tmpfile failed");
    varnel::write_include(f, db0, dbmax);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

} // namespace varnel_test
