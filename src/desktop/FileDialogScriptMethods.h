/*
 * Declares the hookup through which script calls reach the file dialogs.
 */
#pragma once

class MethodDispatcher;
class PXFileDialogs;

// "getUserSelectedFile" and "saveTextToUserSpecifiedFile".
void bindFileDialogMethods(MethodDispatcher&, PXFileDialogs&);
