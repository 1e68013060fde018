import { LoaderCircle, Sparkles } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";

import { errorText } from "../api/changes";
import { Button } from "../ui/button";

// Asks the on-device model for a text. Not held back by running agents: it changes nothing.
export function SuggestButton({
  label,
  suggest,
}: {
  label: string;
  suggest: () => Promise<unknown>;
}) {
  const [running, setRunning] = useState(false);
  const click = async () => {
    setRunning(true);
    try {
      await suggest();
    } catch (error) {
      toast.error(errorText(error, "Unexpected error"));
    } finally {
      setRunning(false);
    }
  };
  return (
    <Button variant="ghost" size="sm" aria-label={label} disabled={running} onClick={click}>
      {running ? <LoaderCircle className="animate-spin" /> : <Sparkles />}
      Suggest
    </Button>
  );
}
