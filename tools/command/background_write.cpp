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
        const auto wait_for = [this](std::size_t k) {
            if (!converted_.take(k))
                throw Abandoned{};
        };
        const files::Content content = [&](const std::function<void(std::string_view)> &write) {
            model_json::write_model(host, ids, write, wait_for, layout);
            // The last object handed over is not the end: the file is
            // replaced only once the converting thread says all went well
            // (ready with all), never while it may still abandon it.
            (void)converted_.take(ids.size());
            if (converted_.stopped())
                throw Abandoned{};
        };
        files::write_file(path, content);
    } catch (const Abandoned &) {
    } catch (...) {
        converted_.fail(std::current_exception());
    }
}

}  // namespace igrp::command
