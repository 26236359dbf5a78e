#pragma once

#include "net/UploadFile.h"

#include <memory>
#include <string>

// The file part of a multipart form.
struct MultipartFile {
    std::string fieldName;
    std::string fileName;
    std::string contentType;
    std::shared_ptr<const UploadFile> file;
};
