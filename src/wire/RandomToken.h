#pragma once

#include <optional>
#include <string>
#include <string_view>

// 128 random bits as 32 lowercase hexadecimal digits: the host's token, and the claim each
// page agent makes for its web process. None when the system has no random bytes to give.
std::optional<std::string> newRandomToken();

// Whether the text has that form; anything else from outside is not a token or claim.
bool isRandomTokenForm(std::string_view);
