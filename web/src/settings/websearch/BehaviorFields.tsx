import type { SafeSearch } from "../../api/records";
import { regions, safeSearchLevels } from "./engines";
import type { SectionPartProps } from "./useWebSearchUpdate";

const selectClass =
  "h-8 w-full rounded-md border border-input bg-transparent px-2 text-sm outline-none focus-visible:border-ring";

export function BehaviorFields({ config, update }: SectionPartProps) {
  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-sm font-medium">Behavior</h2>
      <div className="grid grid-cols-2 gap-3">
        <label className="flex flex-col gap-1.5 text-xs font-medium">
          SafeSearch
          <select
            className={selectClass}
            value={config.safesearch}
            onChange={(event) => void update.send({ safesearch: event.target.value as SafeSearch })}
          >
            {safeSearchLevels.map((level) => (
              <option key={level.value} value={level.value}>
                {level.label}
              </option>
            ))}
          </select>
        </label>
        <label className="flex flex-col gap-1.5 text-xs font-medium">
          Region
          <select
            className={selectClass}
            value={config.locale ?? ""}
            onChange={(event) => void update.send({ locale: event.target.value || null })}
          >
            {/* A stored locale the list does not offer still shows as itself. */}
            {config.locale && !regions.some((r) => r.value === config.locale) ? (
              <option value={config.locale}>{config.locale}</option>
            ) : null}
            {regions.map((region) => (
              <option key={region.value} value={region.value}>
                {region.label}
              </option>
            ))}
          </select>
        </label>
      </div>
    </section>
  );
}
