#pragma once

class FileUploadService;
class MethodDispatcher;
class ScriptRequestService;

// The page's form posts and file uploads.
void bindRequestMethods(MethodDispatcher&, ScriptRequestService&, FileUploadService&);
