#include "app/failure_message.hpp"

#include <new>
#include <system_error>

#include "common/error.hpp"
#include "common/system_error_text.hpp"

namespace cloudthin {

std::string failure_message(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const error& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "内存不足";
    } catch (const std::system_error& e) {
        // Files are opened, read and written by the program's own code, which throws error
        // naming the file; what the standard library reports this way is starting a thread.
        return "无法启动线程: " + describe_system_error(e.code().value());
    } catch (const std::exception& e) {
        return std::string("内部错误: ") + e.what();
    } catch (...) {
        return "内部错误";
    }
}

} // namespace cloudthin
