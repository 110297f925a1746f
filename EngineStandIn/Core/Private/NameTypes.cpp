/*
 * Gives the built-in names their text; NAME_None and unknown values set none.
 */
#include "UObject/NameTypes.h"

FName::FName(EName InName)
{
	switch (InName)
	{
		case NAME_Stream:
			Text = TEXT("Stream");
			break;
		case NAME_DGram:
			Text = TEXT("DGram");
			break;
		case NAME_None:
		default:
			break;
	}
}
