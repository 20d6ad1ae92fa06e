// SPDX-License-Identifier: MIT
// background_write.cpp - the thread that writes a model file while its
// objects are converted.
#include "background_write.hpp"

#include "file_writer.hpp"
#include "model_json.hpp"

#include <functional>
#include <string_view>

namespace igrp::command {

void BackgroundWrite::run(const velk::Host &host, const std::vector<velk::ObjectId> &ids, const std::string &path,
                          const std::string &layout)
{
    try {
        const files::Content content = [&](const std::function<void(std::string_view)> &write) {
            model_json::write_model(host, ids, write, [this](std::size_t k) { wait_for(k); }, layout);
        };
        files::write_file(path, content);
    } catch (const Abandoned &) {
    } catch (...) {
        error_ = std::current_exception();
    }
}

void BackgroundWrite::wait_for(std::size_t k)
{
    std::unique_lock<std::mutex> hold(lock_);
    if (!abandoned_ && k < ready_)
        return;
    if (wanted_ != 0)
        wanted_ = k + 64;
    waiting_ = true;
    changed_.wait(hold, [&] { return abandoned_ || (k < ready_ && ready_ >= wanted_); });
    waiting_ = false;
    if (abandoned_)
        throw Abandoned{};
}

}  // namespace igrp::command
