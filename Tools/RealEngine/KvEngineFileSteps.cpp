// The file-step seam on the engine's own core: a platform-file layer put on top of the platform's counts the
// steps that change the disk and fails them from the chosen point on; the file manager's sleeps before a retry
// are counted from the warnings it writes just before each.
#include "FileSteps.h"

#include "HAL/PlatformFile.h"
#include "HAL/PlatformFilemanager.h"
#include "Misc/OutputDevice.h"
#include "Misc/OutputDeviceRedirector.h"

namespace
{
int32 GStepsAllowed = -1;
int32 GStepsTaken = 0;
double GSecondsSlept = 0.0;

/** Counts one step; false when it is to fail. */
bool Step()
{
	if (GStepsAllowed >= 0 && GStepsTaken >= GStepsAllowed)
	{
		return false;
	}
	++GStepsTaken;
	return true;
}

/** A file being written; a failing write leaves the first half of its bytes, as a dying process might. */
class FCountedHandle : public IFileHandle
{
public:
	explicit FCountedHandle(IFileHandle* InInner)
		: Inner(InInner)
	{
	}
	virtual ~FCountedHandle()
	{
		Step();
		delete Inner;
	}
	virtual int64 Tell() override { return Inner->Tell(); }
	virtual bool Seek(int64 NewPosition) override { return Inner->Seek(NewPosition); }
	virtual bool SeekFromEnd(int64 Relative) override { return Inner->SeekFromEnd(Relative); }
	virtual bool Read(uint8* Destination, int64 BytesToRead) override { return Inner->Read(Destination, BytesToRead); }
	virtual bool Write(const uint8* Source, int64 BytesToWrite) override
	{
		if (!Step())
		{
			Inner->Write(Source, BytesToWrite / 2);
			return false;
		}
		return Inner->Write(Source, BytesToWrite);
	}
	virtual int64 Size() override { return Inner->Size(); }

private:
	IFileHandle* Inner;
};

class FCountedPlatformFile : public IPlatformFile
{
public:
	virtual bool Initialize(IPlatformFile* Inner, const TCHAR*) override
	{
		Lower = Inner;
		return true;
	}
	virtual IPlatformFile* GetLowerLevel() override { return Lower; }
	virtual const TCHAR* GetName() const override { return TEXT("KvCountedFile"); }
	virtual bool FileExists(const TCHAR* Filename) override { return Lower->FileExists(Filename); }
	virtual int64 FileSize(const TCHAR* Filename) override { return Lower->FileSize(Filename); }
	virtual bool DeleteFile(const TCHAR* Filename) override { return Step() && Lower->DeleteFile(Filename); }
	virtual bool IsReadOnly(const TCHAR* Filename) override { return Lower->IsReadOnly(Filename); }
	virtual bool MoveFile(const TCHAR* To, const TCHAR* From) override { return Step() && Lower->MoveFile(To, From); }
	virtual bool SetReadOnly(const TCHAR* Filename, bool bValue) override
	{
		return Lower->SetReadOnly(Filename, bValue);
	}
	virtual FDateTime GetTimeStamp(const TCHAR* Filename) override { return Lower->GetTimeStamp(Filename); }
	virtual void SetTimeStamp(const TCHAR* Filename, FDateTime When) override { Lower->SetTimeStamp(Filename, When); }
	virtual FDateTime GetAccessTimeStamp(const TCHAR* Filename) override { return Lower->GetAccessTimeStamp(Filename); }
	virtual FString GetFilenameOnDisk(const TCHAR* Filename) override { return Lower->GetFilenameOnDisk(Filename); }
	virtual IFileHandle* OpenRead(const TCHAR* Filename, bool bAllowWrite) override
	{
		return Lower->OpenRead(Filename, bAllowWrite);
	}
	virtual IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend, bool bAllowRead) override
	{
		if (!Step())
		{
			return nullptr;
		}
		IFileHandle* Handle = Lower->OpenWrite(Filename, bAppend, bAllowRead);
		return Handle ? new FCountedHandle(Handle) : nullptr;
	}
	virtual bool DirectoryExists(const TCHAR* Directory) override { return Lower->DirectoryExists(Directory); }
	virtual bool CreateDirectory(const TCHAR* Directory) override
	{
		return Step() && Lower->CreateDirectory(Directory);
	}
	virtual bool DeleteDirectory(const TCHAR* Directory) override
	{
		return Step() && Lower->DeleteDirectory(Directory);
	}
	virtual FFileStatData GetStatData(const TCHAR* Path) override { return Lower->GetStatData(Path); }
	virtual bool IterateDirectory(const TCHAR* Directory, FDirectoryVisitor& Visitor) override
	{
		return Lower->IterateDirectory(Directory, Visitor);
	}
	virtual bool IterateDirectoryStat(const TCHAR* Directory, FDirectoryStatVisitor& Visitor) override
	{
		return Lower->IterateDirectoryStat(Directory, Visitor);
	}

private:
	IPlatformFile* Lower = nullptr;
};

/** Adds half a second for every retry the file manager announces before sleeping. */
class FRetryWatch : public FOutputDevice
{
public:
	virtual void Serialize(const TCHAR* V, ELogVerbosity::Type, const FName& Category) override
	{
		if (Category == FName(TEXT("LogFileManager")) && FCString::Strstr(V, TEXT("retrying in .5s")))
		{
			GSecondsSlept += 0.5;
		}
	}
};

/** Puts the counting layer on top the first time it is needed. */
void Install()
{
	static bool bInstalled = false;
	if (!bInstalled)
	{
		static FCountedPlatformFile Counted;
		static FRetryWatch Watch;
		FPlatformFileManager& Manager = FPlatformFileManager::Get();
		Counted.Initialize(&Manager.GetPlatformFile(), TEXT(""));
		Manager.SetPlatformFile(Counted);
		GLog->AddOutputDevice(&Watch);
		bInstalled = true;
	}
}
}

namespace KvFileSteps
{
void FailAfter(int32 Steps)
{
	Install();
	GStepsAllowed = Steps;
	GStepsTaken = 0;
}

int32 Taken()
{
	return GStepsTaken;
}

double SecondsSlept()
{
	Install();
	return GSecondsSlept;
}
}
