// File-system operations on whole files and directories.
#pragma once

#include "CoreTypes.h"

class CORE_API IFileManager
{
public:
	static IFileManager& Get();

	virtual ~IFileManager() {}
	/**
	 * Deletes an existing Dest, then renames Src to it (Replace is not looked at): not atomic. Unless
	 * bDoNotRetryOrError, a failing step is retried after sleeping half a second, up to ten times.
	 */
	virtual bool Move(const TCHAR* Dest, const TCHAR* Src, bool Replace = true, bool EvenIfReadOnly = false,
		bool Attributes = false, bool bDoNotRetryOrError = false);
	virtual bool Delete(
		const TCHAR* Filename, bool RequireExists = false, bool EvenReadOnly = false, bool Quiet = false);
	/** Creates the directory, and with Tree every missing parent too. */
	virtual bool MakeDirectory(const TCHAR* Path, bool Tree = false);
	/** The size in bytes, or -1 when there is no such file. */
	virtual int64 FileSize(const TCHAR* Filename);
};
