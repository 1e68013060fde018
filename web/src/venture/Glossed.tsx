import { Tooltip } from "../ui/tooltip";
import { splitGlossary } from "./glossary";

// A text whose glossary words carry their definitions.
export function Glossed({ text }: { text: string }) {
  return (
    <>
      {splitGlossary(text).map((piece, i) =>
        typeof piece === "string" ? (
          piece
        ) : (
          <Tooltip key={i} content={piece.definition}>
            <span
              tabIndex={0}
              className="cursor-help underline decoration-dotted underline-offset-2"
            >
              {piece.text}
            </span>
          </Tooltip>
        ),
      )}
    </>
  );
}
