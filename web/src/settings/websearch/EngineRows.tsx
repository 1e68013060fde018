import { Switch } from "../../ui/switch";
import { engineRows } from "./engines";
import type { SectionPartProps } from "./useWebSearchUpdate";

export function EngineRows({ config, update }: SectionPartProps) {
  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-sm font-medium">Engines</h2>
      <div className="flex flex-col divide-y rounded-lg border">
        {engineRows.map((row) => {
          const current = config.engines[row.id];
          const inactive = row.id === "braveApi" && !config.braveApiKeySet;
          return (
            <div key={row.id} className="flex items-center justify-between gap-3 px-3 py-2">
              <div className="flex min-w-0 flex-col">
                <span className="text-sm">{row.label}</span>
                <span className="text-xs text-muted-foreground">
                  {row.description}
                  {inactive ? " — inactive until a key is saved" : ""}
                </span>
              </div>
              <Switch
                checked={current.enabled}
                label={`Enable ${row.label}`}
                hideLabel
                disabled={update.busy}
                onChange={(enabled) =>
                  // The weight goes back as it was read: the page offers no weight control.
                  void update.send({ engines: { [row.id]: { ...current, enabled } } })
                }
              />
            </div>
          );
        })}
      </div>
    </section>
  );
}
