import { ArrowLeft } from "lucide-react";

import { Button } from "../ui/button";
import { MainHeader } from "./MainHeader";

// Screens whose commands are not served yet keep their place and their way back.
export function PlaceholderScreen({ title, onBack }: { title: string; onBack: () => void }) {
  return (
    <div className="flex h-full flex-col">
      <MainHeader>
        <Button variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft /> Back
        </Button>
        <h1 className="text-sm font-medium">{title}</h1>
      </MainHeader>
    </div>
  );
}
