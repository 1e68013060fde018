import { Paperclip } from "lucide-react";
import { type ChangeEvent, useRef } from "react";

import { Button } from "../ui/button";
import { acceptedExtensions } from "./fileKinds";

// The paperclip and the hidden file chooser it opens, shared by the composer and the new-thread page.
export function AttachFilesButton({
  onChoose,
}: {
  onChoose: (e: ChangeEvent<HTMLInputElement>) => void;
}) {
  const chooser = useRef<HTMLInputElement>(null);
  return (
    <>
      <input
        ref={chooser}
        type="file"
        multiple
        hidden
        accept={acceptedExtensions}
        data-testid="file-chooser"
        onChange={onChoose}
      />
      <Button
        variant="ghost"
        size="icon"
        aria-label="Attach files"
        title="Attach files"
        onClick={() => chooser.current?.click()}
      >
        <Paperclip />
      </Button>
    </>
  );
}
